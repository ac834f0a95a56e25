create procedure p3() returning int;
  define e, i int; define m varchar(70);
  on exception in (-206, -746) set e, i, m
    return e with resume;
  end exception with resume;
  begin on exception raise exception -746, 0, 'inner'; end exception;
    insert into nowhere values (1);
  end
  raise exception -746, 0, 'done';
end procedure